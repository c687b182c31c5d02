// Element names of the project document's skeleton, the edition names and the parser message.
#pragma once

#include "FixedText.h"

// Holds the document's fixed Chinese texts as compile-time constants, each given as escaped bytes
// followed by a readable form, and gathers them in one array. A change to one form needs the same
// change in the other.
constexpr FixedText kRootElement{"\xb9\xa4\xb3\xcc\xca\xfd\xbe\xdd", "工程数据"};
constexpr FixedText kSettingsSection{"\xb9\xa4\xb3\xcc\xc9\xe8\xd6\xc3", "工程设置"};
constexpr FixedText kSettingDataSection{"\xb9\xa4\xb3\xcc\xc9\xe8\xd6\xc3\xca\xfd\xbe\xdd", "工程设置数据"};
constexpr FixedText kParaSection{"\xb9\xb9\xbc\xfe\xc4\xac\xc8\xcf\xca\xfd\xbe\xdd", "构件默认数据"};
constexpr FixedText kFloorSection{"\xb9\xa4\xb3\xcc\xc2\xa5\xb2\xe3", "工程楼层"};
constexpr FixedText kVersionSection{"\xb0\xe6\xb1\xbe\xbc\xc7\xc2\xbc", "版本记录"};
constexpr FixedText kDetailSection{"\xbe\xdf\xcc\xe5\xca\xfd\xbe\xdd", "具体数据"};
constexpr FixedText kHistoryListSection{"\xc0\xfa\xca\xb7\xc7\xe5\xb5\xa5", "历史清单"};
constexpr FixedText kItemFeatureSection{"\xcf\xee\xc4\xbf\xcc\xd8\xd5\xf7", "项目特征"};
constexpr FixedText kQuotaEdition{"\xb6\xa8\xb6\xee\xb0\xe6", "定额版"};
constexpr FixedText kBillEdition{"\xc7\xe5\xb5\xa5\xb0\xe6", "清单版"};
// A hex escape takes in every hex digit that follows it; here "M" ends the last one before the
// plain text. A following digit or a letter a to f would need a split literal.
constexpr FixedText kNoParserMessage{"\xc7\xeb\xbc\xec\xb2\xe9\xca\xc7\xb7\xf1\xb0\xb2\xd7\xb0\xc1\xcbMS XML \xbd\xe2\xce\xf6\xc6\xf7!", "请检查是否安装了MS XML 解析器!"};

constexpr FixedText kXmlTexts[] = {kRootElement, kSettingsSection, kSettingDataSection, kParaSection, kFloorSection, kVersionSection, kDetailSection, kHistoryListSection, kItemFeatureSection, kQuotaEdition, kBillEdition, kNoParserMessage};
