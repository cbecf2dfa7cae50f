#pragma once
// Card texts shared by the specialist tests.
#include <string>
#include <string_view>

namespace velkarin::node_core::fixtures {

//! A body comfortably over the minimum length.
inline const std::string kBody =
    "Kod incelemesi yapan bir uzman. Değişiklikleri okur, riskleri ve eksik testleri kanıtıyla raporlar.";

//! Front matter of a valid local card.
inline std::string frontMatter(std::string_view id, std::string_view department,
                               std::string_view extra = "") {
    return "id: " + std::string(id) + "\nname: Kod İnceleme\ndepartment: " + std::string(department) +
           "\nsource: yerel\n" + std::string(extra);
}

//! A whole card file: the front matter between fences, then the body.
inline std::string cardText(std::string_view yaml, std::string_view body = kBody) {
    return "---\n" + std::string(yaml) + "---\n" + std::string(body) + "\n";
}

}  // namespace velkarin::node_core::fixtures
