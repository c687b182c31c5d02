// Messages of the compatibility check and the full-width colon of the time stamp.
#pragma once

#include "../xmldoc/FixedText.h"

constexpr FixedText kIncompatibleMessage{"\xb2\xbb\xc4\xdc\xb4\xf2\xbf\xaa\xb9\xa4\xb3\xcc!(\xd3\xc9\xb2\xbb\xbc\xe6\xc8\xdd\xb0\xe6\xb1\xbe\xb4\xb4\xbd\xa8)", "不能打开工程!(由不兼容版本创建)"};
constexpr FixedText kLaterVersionMessage{"\xb2\xbb\xc4\xdc\xb4\xf2\xbf\xaa\xb8\xdf\xb0\xe6\xb1\xbe\xb9\xa4\xb3\xcc!", "不能打开高版本工程!"};
constexpr FixedText kLaterCadMessage{"\xb2\xbb\xc4\xdc\xb4\xf2\xbf\xaa\xb8\xdf\xb0\xe6\xb1\xbe" "CAD\xc6\xbd\xcc\xa8\xb9\xa4\xb3\xcc!", "不能打开高版本CAD平台工程!"};
// Arguments: the path of vorninfo.ini, the system's text of the error.
constexpr FixedText kUnreadableIniMessage{"\xce\xde\xb7\xa8\xb6\xc1\xc8\xa1\xb3\xcc\xd0\xf2\xb0\xe6\xb1\xbe\xce\xc4\xbc\xfe %s\xa3\xa8%s\xa3\xa9\xa3\xac\xb2\xbb\xc4\xdc\xb4\xf2\xbf\xaa\xbb\xf2\xb1\xa3\xb4\xe6\xb9\xa4\xb3\xcc", "无法读取程序版本文件 %s（%s），不能打开或保存工程"};
constexpr FixedText kFullWidthColon{"\xa3\xba", "："};

constexpr FixedText kVersionTexts[] = {kIncompatibleMessage, kLaterVersionMessage, kLaterCadMessage, kUnreadableIniMessage,
                                     kFullWidthColon};
