// The ten named settings handed to the calculation-item component, in hand-over order.
#pragma once

#include "../xmldoc/FixedText.h"

// Passed where a const char* is expected, each of these constants converts to its code page 936
// bytes; the UTF-8 spelling has to be asked for through the utf8 member.
constexpr FixedText kBillCode{"\xb5\xb1\xc7\xb0\xc7\xe5\xb5\xa5\xb1\xe0\xba\xc5", "当前清单编号"};
constexpr FixedText kBillLibraryFile{"\xc7\xe5\xb5\xa5\xbf\xe2\xce\xc4\xbc\xfe", "清单库文件"};
constexpr FixedText kBillRules{"\xc7\xe5\xb5\xa5\xbc\xc6\xcb\xe3\xb9\xe6\xd4\xf2", "清单计算规则"};
constexpr FixedText kQuotaCode{"\xb5\xb1\xc7\xb0\xb6\xa8\xb6\xee\xb1\xe0\xba\xc5", "当前定额编号"};
constexpr FixedText kQuotaLibraryFile{"\xb6\xa8\xb6\xee\xbf\xe2\xce\xc4\xbc\xfe", "定额库文件"};
constexpr FixedText kQuotaRules{"\xb6\xa8\xb6\xee\xbc\xc6\xcb\xe3\xb9\xe6\xd4\xf2", "定额计算规则"};
constexpr FixedText kUserTemplateFile{"\xd3\xc3\xbb\xa7\xc4\xa3\xb0\xe5\xce\xc4\xbc\xfe", "用户模板文件"};
constexpr FixedText kCurrentFloor{"\xb5\xb1\xc7\xb0\xc2\xa5\xb2\xe3", "当前楼层"};
constexpr FixedText kCurrentFloorHeight{"\xb5\xb1\xc7\xb0\xc2\xa5\xb2\xe3\xb2\xe3\xb8\xdf", "当前楼层层高"};
constexpr FixedText kCurrentFloorMark{"\xb5\xb1\xc7\xb0\xc2\xa5\xb2\xe3\xb1\xea", "当前楼层标"};

// Position matters here: bill entries take indexes 0 to 2, quota entries 3 to 5, the template file
// 6 and the floor entries 7 to 9, so an insertion shifts everything after it.
constexpr FixedText kSettingTexts[] = {kBillCode, kBillLibraryFile, kBillRules, kQuotaCode, kQuotaLibraryFile, kQuotaRules, kUserTemplateFile, kCurrentFloor, kCurrentFloorHeight, kCurrentFloorMark};
