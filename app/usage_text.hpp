// The tool's fixed texts.
#pragma once

namespace tavrik::app {

// The credit line, printed before every icon's listing and as the last line
// of the usage text.
extern const char CREDIT_LINE[];

// The usage text as GBK bytes (four lines, no final newline).
extern const char USAGE_TEXT_GBK[];

}  // namespace tavrik::app
