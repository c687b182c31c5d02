// Messages of the open.
#pragma once

#include "../xmldoc/FixedText.h"

constexpr FixedText kOpenFailedMessage{"\xb4\xf2\xbf\xaa\xca\xf4\xd0\xd4\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xb4\xf2\xbf\xaa\xb9\xa4\xb3\xcc", "打开属性文件失败，请重新打开工程"};
constexpr FixedText kOpenFailedCaption{"\xcc\xe1\xca\xbe", "提示"};
constexpr FixedText kCannotOpenPart{"\xb2\xbb\xc4\xdc\xb4\xf2\xbf\xaa", "不能打开"};
constexpr FixedText kProjectEndPart{"\xb9\xa4\xb3\xcc!!!", "工程!!!"};

constexpr FixedText kFileOpsTexts[] = {kOpenFailedMessage, kOpenFailedCaption, kCannotOpenPart, kProjectEndPart};
