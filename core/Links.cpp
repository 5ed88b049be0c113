/*
 * Builds the addresses from a SiteLinks value and fixed paths. FromSettings fills that value
 * first, and the builders then join its members in as they stand; only the search text and the
 * mail subject pass through PercentEncode.
 */
#include "Links.h"

#include "IniFile.h"

namespace core {

SiteLinks SiteLinks::FromSettings(const IniFile& settings) {
    SiteLinks links;
    auto take = [&](const char* key, std::string& value) {
        std::string text = settings.ReadString("Form", key, "");
        // A missing key reads as the empty default passed above, so a missing key and an empty one
        // both leave the member's built-in value alone.
        if (!text.empty())
            value = text;
    };
    take("SearchHost", links.searchHost);
    take("ProductHost", links.productHost);
    take("SupportMail", links.supportMail);
    take("Referral", links.referral);
    return links;
}

std::string PercentEncode(std::string_view bytes) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside the hex
        // table below.
        auto b = static_cast<unsigned char>(c);
        bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                          (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out += c;
        } else {
            out += '%';
            // High half first: byte 0xE9 gives hex[14] and hex[9], so "%E9".
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

namespace {
// A host with the scheme it is reached by; a host that names its own ("http://127.0.0.1:8080", a
// server on this machine for a test) is taken as it is.
std::string Site(const std::string& host, const char* scheme) {
    return host.find("://") != std::string::npos ? host : scheme + host;
}
} // namespace

std::string SearchAddress(const SiteLinks& links, std::string_view textBytes) {
    return "https://" + links.searchHost + "/baidu?sr=" + links.referral +
           "&tn=qingyou_cb&word=" + PercentEncode(textBytes) + "&bar=7";
}

std::string ProductPageAddress(const SiteLinks& links) {
    return Site(links.productHost, "http://") + "/qysoft/softurl/SongTidy.htm";
}

std::string FeedbackMailAddress(const SiteLinks& links) {
    return "Mailto:" + links.supportMail +
           "?subject=" + PercentEncode("青柚MP3批量更名软件用户意见或建议") + "&cc=";
}

std::string NoticePageAddress(const SiteLinks& links, int build) {
    // The scheme given here counts only for a host that names none of its own.
    return Site(links.productHost, "https://") +
           "/qysoft/softurl/SongTidyads.asp?id=" + std::to_string(build);
}

} // namespace core
