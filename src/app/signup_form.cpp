/*
 * Takes a sign-up from typed text to a saved user. validateAndSubmit checks the fields on the UI
 * thread and leaves the lead request to a pool thread, which queues the answer back to finish;
 * that saves the address and moves the page on. The busy flag spans the trip, so a form has at
 * most one request under way.
 */
#include "signup_form.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <variant>

#include "app_page.hpp"
#include "net/api_client.hpp"
#include "settings/settings.hpp"
#include "window/router.hpp"
#include "window/signup_check.hpp"

namespace quellvar::app {

namespace {
std::atomic<const QuellvarAPIClient*> g_lead_client{nullptr};
}

SignUpForm::SignUpForm(QObject* parent) : QObject(parent) {}

void SignUpForm::set_lead_client(const QuellvarAPIClient* client) { g_lead_client = client; }

void SignUpForm::set_error_text(const QString& text) {
    if (text == error_text_) return;
    error_text_ = text;
    emit errorTextChanged();
}

void SignUpForm::set_busy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

void SignUpForm::validateAndSubmit(const QString& name, const QString& email,
                                   const QString& whatsapp) {
    if (busy_) return;
    set_error_text({});
    auto checked = check_sign_up(name.toStdString(), email.toStdString(), whatsapp.toStdString());
    if (auto* message = std::get_if<std::string>(&checked)) {
        set_error_text(QString::fromStdString(*message));
        return;
    }
    SignUpData data = std::get<SignUpData>(std::move(checked));
    set_busy(true);

    // The task keeps this raw pointer, so a client given to set_lead_client must outlive the
    // requests started with it.
    const QuellvarAPIClient* client = g_lead_client.load();
    if (!client) client = &api_client;
    // The form may be destroyed while the request runs; the pointer is tested only in the queued
    // call on the UI thread, and a late answer is then dropped.
    QPointer<SignUpForm> self(this);
    const std::string raw_email = email.toStdString();
    QThreadPool::globalInstance()->start([self, client, data, raw_email] {
        auto [ok, message] =
            client->register_lead(data.full_name, data.email, data.whatsapp_number);
        QMetaObject::invokeMethod(
            qApp,
            [self, ok = ok, message = QString::fromStdString(message), raw_email] {
                if (self) self->finish(ok, message, raw_email);
            },
            Qt::QueuedConnection);
    });
}

void SignUpForm::finish(bool ok, const QString& message, const std::string& email) {
    if (!ok) {
        set_error_text(message);
        set_busy(false);
        return;
    }
    try {
        set_user_onboarded(stored_email(email));
    } catch (const std::exception& e) {
        // Without the settings file the program would ask again at the next
        // start; say so and let the user fix the folder and retry.
        set_error_text(QStringLiteral("Could not save your sign-up in the working folder: %1")
                           .arg(QString::fromLocal8Bit(e.what())));
        set_busy(false);
        return;
    }
    // Busy is cleared only on failure, so after a success this form takes no further submit.
    if (page_) page_->go(QString::fromLatin1(DASHBOARD_ROUTE));
}

}  // namespace quellvar::app
