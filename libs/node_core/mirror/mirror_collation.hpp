#pragma once
// The order of listed paths and vault names: letters folded to lower case (Unicode simple case
// mapping), then code-point order; names equal after folding are ordered by their unfolded code
// points, so the order is total and stable from run to run. The panel matches entries by path,
// not by position; this order is only for people reading a listing.
#include <string>
#include <string_view>

namespace velkarin::node_core {

//! A key whose byte order is the collation order of `text` (UTF-8).
std::u32string mirrorCollationKey(std::string_view text);

//! True when `a` comes before `b` in the collation order.
bool mirrorCollatesBefore(std::string_view a, std::string_view b);

}  // namespace velkarin::node_core
