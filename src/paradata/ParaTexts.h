// Message of the component default data writers.
#pragma once

#include "../xmldoc/FixedText.h"

// Supplies the text shown when no DOM document can be made; the literal is split so the hex escape
// before DOMDocument stops short of the D.
constexpr FixedText kNoDomDocumentMessage{"\xce\xde\xb7\xa8\xb4\xb4\xbd\xa8" "DOMDocument\xb6\xd4\xcf\xf3\xa3\xac\xc7\xeb\xbc\xec\xb2\xe9\xca\xc7\xb7\xf1\xb0\xb2\xd7\xb0\xc1\xcbMS XML Parser \xd4\xcb\xd0\xd0\xbf\xe2!", "无法创建DOMDocument对象，请检查是否安装了MS XML Parser 运行库!"};

constexpr FixedText kParaTexts[] = {kNoDomDocumentMessage};
