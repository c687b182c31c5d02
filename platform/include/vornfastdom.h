// The platform DOM's private interface: element nodes of the Linux stand-in answer QueryInterface
// with IID_IVornFastElement; any other implementation (the system's MSXML) refuses it with
// E_NOINTERFACE, and callers then take the standard calls. Nothing here changes the tree, and no C++
// exception crosses it: the stand-in returns E_OUTOFMEMORY, a visitor a failing HRESULT.
#pragma once

#include "comdef.h"

struct IXMLDOMElement;

// {8D3F61A4-52C7-4B09-A6E1-3F0B9C27D514}
static const IID IID_IVornFastElement = {0x8D3F61A4, 0x52C7, 0x4B09, {0xA6, 0xE1, 0x3F, 0x0B, 0x9C, 0x27, 0xD5, 0x14}};

// Text as the standard calls' BSTR converted to code page 936 would give it: the bytes up to the
// text's first zero character. Valid during the visitor's call only. key is the same for every text
// of the same interned name within one document (null for a value): equal keys, equal texts.
struct VornTextView {
    const char* text;
    unsigned length;
    const void* key;
};

// One child element: its tag, its number of attributes, and the first of them in document order
// (attrs[i * 2] the name, attrs[i * 2 + 1] the value, for i below the smaller of attrCount and the
// visit's attrLimit).
struct VornElementView {
    VornTextView tag;
    unsigned attrCount;
    const VornTextView* attrs;
};

// Called for each child element in order; S_OK goes on, S_FALSE stops the visit (which then returns
// S_OK), a failure stops it and the visit returns that failure.
typedef HRESULT (*VornElementVisitor)(void* context, const VornElementView& element);

struct IVornFastElement : public IUnknown {
    // Visits the element's children up to the first one that is not an element, giving at most
    // attrLimit attributes of each.
    virtual HRESULT VisitChildElements(unsigned attrLimit, VornElementVisitor visitor, void* context) = 0;

    // The key in the element's document of a name given as length bytes of code page 936 text (widened
    // as a BSTR made from it is), after the check createElement (attribute false) or setAttribute
    // (attribute true) makes of it: a name they refuse gives their failure and error text.
    virtual HRESULT InternName(const char* text, unsigned length, bool attribute, const void** key) = 0;

    // Appends a new element of this document as the last child: tag tagKey, one attribute attrKey whose
    // value is length bytes of code page 936 text, with setAttribute's check of the value and its
    // failure (nothing is appended then). The keys come from InternName of an element of this document.
    virtual HRESULT AppendElement(const void* tagKey, const void* attrKey, const char* value, unsigned length) = 0;

    // Sets the attribute attrKey (from InternName of an element of this document) of this element to
    // length bytes of code page 936 text, as setAttribute with a BSTR made from the text: the value's
    // check and failure (nothing changes then), a value replaced in place or an attribute appended.
    virtual HRESULT SetAttribute(const void* attrKey, const char* value, unsigned length) = 0;

    // A new element of this document outside the tree (as its createElement makes one), tag tagKey
    // from InternName of an element of this document, with a reference for the caller.
    virtual HRESULT CreateElement(const void* tagKey, IXMLDOMElement** element) = 0;
};
