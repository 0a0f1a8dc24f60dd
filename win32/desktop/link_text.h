#pragma once

// A service message for the SysLink control: its text with the links the message writes as
// <a href="...">text</a>, where the control's own markup names each link by its number and the
// targets stay here, so that nothing in the message decides what a click opens.

#include <string>
#include <vector>

namespace win32 {

struct TLinkText {
    std::wstring Markup;               // for the SysLink control: <a id="N">text</a>
    std::wstring Plain;                // the same without links, for a plain label
    std::vector<std::string> Targets;  // link N's target, as the message wrote it
};

TLinkText LinkTextOf(const std::string& MessageText);

}  // namespace win32
