// Element and attribute names of the floor table section.
#pragma once

#include "../xmldoc/FixedText.h"

constexpr FixedText kFloorElement{"\xc2\xa5\xb2\xe3", "楼层"};
constexpr FixedText kAttrFloorId{"\xc2\xa5\xb2\xe3ID", "楼层ID"};
constexpr FixedText kAttrFloorName{"\xc2\xa5\xb2\xe3\xc3\xfb\xb3\xc6", "楼层名称"};
constexpr FixedText kAttrHeight{"\xb2\xe3\xb8\xdf", "层高"};
constexpr FixedText kAttrProperty{"\xc2\xa5\xb2\xe3\xd0\xd4\xd6\xca", "楼层性质"};
constexpr FixedText kAttrCount{"\xb2\xe3\xca\xfd", "层数"};
constexpr FixedText kAttrLevel{"\xb1\xea\xb8\xdf", "标高"};
constexpr FixedText kAttrConcrete{"\xed\xc5\xb1\xe0\xba\xc5", "砼编号"};
constexpr FixedText kAttrMortar{"\xc9\xb0\xbd\xac\xb1\xe0\xba\xc5", "砂浆编号"};
constexpr FixedText kAttrFileName{"\xc2\xa5\xb2\xe3\xce\xc4\xbc\xfe\xc3\xfb", "楼层文件名"};
constexpr FixedText kAttrRemark{"\xb1\xb8\xd7\xa2", "备注"};
constexpr FixedText kAttrChange{"\xd5\xfb\xc0\xed\xb1\xea\xbc\xc7", "整理标记"};
constexpr FixedText kAttrOutLevel{"\xca\xd2\xcd\xe2\xc9\xe8\xbc\xc6\xb5\xd8\xc6\xba\xb1\xea\xb8\xdf", "室外设计地坪标高"};
constexpr FixedText kAttrNaturalLevel{"\xd7\xd4\xc8\xbb\xb5\xd8\xc6\xba\xb1\xea\xb8\xdf", "自然地坪标高"};

// Holds copies of the fourteen constants above; a new name joins the list only when it is added
// here too.
constexpr FixedText kFloorTexts[] = {kFloorElement, kAttrFloorId, kAttrFloorName, kAttrHeight, kAttrProperty, kAttrCount, kAttrLevel, kAttrConcrete, kAttrMortar, kAttrFileName, kAttrRemark, kAttrChange, kAttrOutLevel, kAttrNaturalLevel};
