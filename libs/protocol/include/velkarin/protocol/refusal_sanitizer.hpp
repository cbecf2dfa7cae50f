#pragma once
// Failure texts of device actions reach the agent through the panel. Agents must never read the
// flags or variables that would switch a safeguard off, so such texts pass through here first.
#include <string>
#include <string_view>

namespace velkarin::protocol {

//! Replaces every "--no-verify", "--dangerously-skip-permissions" and assignment of a
//! restricted variable (ECC_…, DIREDUZAZ_…, VELKARIN_…, RUZE_… up to the next blank) with
//! "[kısıtlı-bayrak]", reduces every run of two or more spaces or tabs to one space and removes
//! surrounding blanks.
[[nodiscard]] std::string sanitizeAgentRefusal(std::string_view message);

}  // namespace velkarin::protocol
