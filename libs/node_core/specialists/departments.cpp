/*
 * Holds the fixed table of nineteen departments in display order. `departmentList` exposes the
 * table as a span. `findDepartment` searches it for an exact id and returns a pointer into the
 * static array, which stays valid for the whole program.
 */
#include "departments.hpp"

#include <array>

namespace velkarin::node_core {

namespace {

// Labels are shown to users as written.
constexpr std::array<Department, 19> DEPARTMENT_LIST{{
    {"merkez", "Sistem", true, true},
    {"kisisel", "Kişisel", true, false},
    {"operasyon", "Operasyon", true, false},
    {"muhendislik", "Mühendislik", true, false},
    {"test", "Denetim", true, false},
    {"urun", "Ürün ve Proje", true, false},
    {"pazarlama", "Pazarlama", true, false},
    {"arastirma", "Araştırma ve Analiz", true, false},
    {"destek", "Destek", true, false},
    {"tasarim", "Tasarım", true, false},
    {"satis", "Satış", false, false},
    {"finans", "Finans", false, false},
    {"saglik", "Sağlık", true, false},
    {"hukuk", "Hukuk", false, false},
    {"ozel", "Özel Uzmanlar", false, false},
    {"oyun", "Oyun Geliştirme", false, false},
    {"uzamsal", "Uzamsal Bilişim", false, false},
    {"cbs", "CBS (GIS)", false, false},
    {"akademik", "Akademik", false, false},
}};

}  // namespace

std::span<const Department> departmentList() {
    return DEPARTMENT_LIST;
}

// Linear search with case-sensitive comparison; a duplicate id would return only its first entry.
const Department* findDepartment(std::string_view id) {
    for (const auto& d : DEPARTMENT_LIST) {
        if (d.id == id) return &d;
    }
    return nullptr;
}

}  // namespace velkarin::node_core
