// Messages of the open and the temporary save.
#pragma once

#include "../xmldoc/FixedText.h"

constexpr FixedText kOpenFailedMessage{"\xb4\xf2\xbf\xaa\xca\xf4\xd0\xd4\xce\xc4\xbc\xfe\xca\xa7\xb0\xdc\xa3\xac\xc7\xeb\xd6\xd8\xd0\xc2\xb4\xf2\xbf\xaa\xb9\xa4\xb3\xcc", "打开属性文件失败，请重新打开工程"};
constexpr FixedText kOpenFailedCaption{"\xcc\xe1\xca\xbe", "提示"};
constexpr FixedText kCannotOpenPart{"\xb2\xbb\xc4\xdc\xb4\xf2\xbf\xaa", "不能打开"};
constexpr FixedText kProjectEndPart{"\xb9\xa4\xb3\xcc!!!", "工程!!!"};

// The temporary save's scratch folder could not be removed. Arguments: the folder, the system's text of the error.
constexpr FixedText kScratchNotRemovedMessage{"\xc1\xd9\xca\xb1\xce\xc4\xbc\xfe\xbc\xd0 %s \xce\xb4\xc4\xdc\xc9\xbe\xb3\xfd\xa3\xa8%s\xa3\xa9\xa3\xac\xc7\xeb\xca\xd6\xb6\xaf\xc9\xbe\xb3\xfd", "临时文件夹 %s 未能删除（%s），请手动删除"};

constexpr FixedText kFileOpsTexts[] = {kOpenFailedMessage, kOpenFailedCaption, kCannotOpenPart, kProjectEndPart,
                                       kScratchNotRemovedMessage};
