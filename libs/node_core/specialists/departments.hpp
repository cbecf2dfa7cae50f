#pragma once
// The office departments that specialist cards belong to. A card's `department` must be one of
// these ids exactly, and the card lives in the folder of that name inside the cards folder.
#include <span>
#include <string_view>

namespace velkarin::node_core {

struct Department {
    std::string_view id;     //!< folder name and `department` value of its cards
    std::string_view label;  //!< name shown to users
    bool enabledByDefault;   //!< offered to agents until the user switches it off
    bool alwaysOn;           //!< cannot be switched off (the system's own cards)
};

//! All departments in the order they are shown (`DEPARTMENT_LIST`).
std::span<const Department> departmentList();

//! The department with this id, or nullptr.
const Department* findDepartment(std::string_view id);

}  // namespace velkarin::node_core
