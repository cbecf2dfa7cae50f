#include "app/urls.hpp"

#include <boost/url/parse.hpp>

namespace velkarin::desktop {

std::string trim_trailing_slashes(std::string_view address) {
    while (!address.empty() && address.back() == '/') address.remove_suffix(1);
    return std::string(address);
}

std::string app_url(std::string_view panel_url) {
    return trim_trailing_slashes(panel_url) + "/app";
}

bool parses_as_url(std::string_view text) {
    return boost::urls::parse_uri(text).has_value();
}

}  // namespace velkarin::desktop
