#pragma once

#include <string>

// Service messages may carry links written as <a href="...">text</a>. The message box shows
// those as links and everything else as plain text, and opens only web and mail targets: a
// message from the network must never open a file or start a program.

// Rich text for the message label: every anchor with an href becomes a link, all other text
// (other markup included) is shown literally; line feeds become line breaks.
std::string MessageTextToHtml(const std::string& MessageText);

// Whether a link target may be opened: http, https or mailto, with something after the scheme.
bool IsOpenableLink(const std::string& Target);
