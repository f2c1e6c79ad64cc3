/*
 * Replaces the title and emits the signal, unless checked rejects the text with
 * std::invalid_argument.
 */
#include "window.hpp"

#include <stdexcept>

namespace fixture {

void Window::rename(const QString& title) {
    try {
        title_ = checked(title);
    } catch (const std::invalid_argument&) {
        return;
    }
    emit titleChanged();
}

}  // namespace fixture
