// Conversions of the BSTR code shared within the COM subset.
#pragma once

#include <comdef.h>

namespace vorn::com {

// A new BSTR of multibyte (code page 936) text, as _bstr_t converts it, owned by the caller; null for
// null text. Raises _com_error as _bstr_t does.
BSTR BstrFromMultiByte(const char* s);

}  // namespace vorn::com
