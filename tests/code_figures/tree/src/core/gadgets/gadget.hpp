#pragma once

// A folder without a floor comes after the floors.
namespace fixture {

int gadget_count() noexcept;

}  // namespace fixture
