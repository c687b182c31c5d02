/*
 * Gives CObject's defaulted destructor its single out-of-line definition.
 */
#include <afx.h>

CObject::~CObject() = default;
