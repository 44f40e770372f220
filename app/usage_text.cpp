// The usage text is kept as the GBK bytes a console in code page 936 shows;
// the comments give each line as Unicode text.
#include "app/usage_text.hpp"

namespace tavrik::app {

#define TAVRIK_CREDIT "Tavrik icon splitter, by the Tavrik authors"

const char CREDIT_LINE[] = TAVRIK_CREDIT;

const char USAGE_TEXT_GBK[] =
    // 工具名称：Tavrik
    "\xB9\xA4\xBE\xDF\xC3\xFB\xB3\xC6\xA3\xBA" "Tavrik\n"
    // 使用说明：Tavrik.exe a.ico b.ico c.ico
    "\xCA\xB9\xD3\xC3\xCB\xB5\xC3\xF7\xA3\xBA" "Tavrik.exe a.ico b.ico c.ico\n"
    // (或可直接拖动多个文件到图标上)
    "(\xBB\xF2\xBF\xC9\xD6\xB1\xBD\xD3\xCD\xCF\xB6\xAF\xB6\xE0\xB8\xF6\xCE\xC4\xBC\xFE\xB5\xBD"
    "\xCD\xBC\xB1\xEA\xC9\xCF)\n"
    TAVRIK_CREDIT;

#undef TAVRIK_CREDIT

}  // namespace tavrik::app
