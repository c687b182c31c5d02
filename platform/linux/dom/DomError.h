// Failing results of the DOM with the description _com_issue_errorex hands to the raised _com_error.
#pragma once

#include <comdef.h>

#include <string>

namespace vorn::dom {

// Leaves description (or none, when null) for the caller and returns hr.
inline HRESULT Fail(HRESULT hr, const char16_t* description) {
    SetErrorDescription(description);
    return hr;
}
inline HRESULT Fail(HRESULT hr, const std::u16string& description) {
    SetErrorDescription(description.c_str());
    return hr;
}

}  // namespace vorn::dom
