#pragma once

// The addresses the program hands to the desktop or fetches: web search, product page,
// feedback mail, notice page. Their hosts, the mail address and the referral value each have one
// default here, and the settings file can name others.

#include <string>
#include <string_view>

namespace core {

class IniFile;

struct SiteLinks {
    std::string searchHost = "www.baidu.com";
    std::string productHost = "songtidy.example.org";
    std::string supportMail = "help@example.org";
    std::string referral = "0000000000000000000000000000000000000000"; // 40 hex digits

    // Each value from section "Form" of the settings ("SearchHost", "ProductHost",
    // "SupportMail", "Referral") when present and not empty, else the default.
    static SiteLinks FromSettings(const IniFile& settings);
};

// Percent-encodes every byte but the unreserved ones (letters, digits, "-", ".", "_", "~").
std::string PercentEncode(std::string_view bytes);

// The web search for `textBytes` (the search text in the service's code page).
std::string SearchAddress(const SiteLinks& links, std::string_view textBytes);
std::string ProductPageAddress(const SiteLinks& links);
// A new mail to the support address, its subject filled in (UTF-8, percent-encoded).
std::string FeedbackMailAddress(const SiteLinks& links);
// The notice page, polled over https.
std::string NoticePageAddress(const SiteLinks& links, int build);

} // namespace core
