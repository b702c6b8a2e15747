#include "platform/windows/WindowsLocalAuthentication.h"

#if defined(_WIN32) && __has_include(<winrt/Windows.Security.Credentials.UI.h>)
// clang-format off: windows.h first, the headers after it rely on its definitions.
#include <windows.h>
// clang-format on
#include <userconsentverifierinterop.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Security.Credentials.UI.h>

#include <stdexcept>

#include "platform/windows/WindowsText.h"

namespace quillvex {
namespace {

using winrt::Windows::Foundation::IAsyncOperation;
using winrt::Windows::Security::Credentials::UI::UserConsentVerificationResult;
using winrt::Windows::Security::Credentials::UI::UserConsentVerifier;
using winrt::Windows::Security::Credentials::UI::UserConsentVerifierAvailability;

// Callers run these calls off the user-interface thread, where blocking on .get() is allowed.
void joinApartment() {
    static thread_local const bool joined = [] {
        try {
            winrt::init_apartment(winrt::apartment_type::multi_threaded);
        } catch (const winrt::hresult_error&) {
            // The thread has an apartment already; the calls work in it as well.
        }
        return true;
    }();
    (void)joined;
}

}  // namespace

bool WindowsLocalAuthentication::isDeviceSupported() {
    joinApartment();
    try {
        return UserConsentVerifier::CheckAvailabilityAsync().get() ==
               UserConsentVerifierAvailability::Available;
    } catch (const winrt::hresult_error& error) {
        throw std::runtime_error(WindowsText::narrow(error.message()));
    }
}

bool WindowsLocalAuthentication::canCheckBiometrics() {
    return isDeviceSupported();
}

bool WindowsLocalAuthentication::authenticate(std::string_view reason) {
    joinApartment();
    try {
        const winrt::hstring message(WindowsText::wide(reason));
        IAsyncOperation<UserConsentVerificationResult> operation{nullptr};
        if (HWND window = GetForegroundWindow()) {
            auto interop =
                winrt::get_activation_factory<UserConsentVerifier, IUserConsentVerifierInterop>();
            winrt::check_hresult(interop->RequestVerificationForWindowAsync(
                window, static_cast<HSTRING>(winrt::get_abi(message)),
                winrt::guid_of<IAsyncOperation<UserConsentVerificationResult>>(),
                winrt::put_abi(operation)));
        } else {
            operation = UserConsentVerifier::RequestVerificationAsync(message);
        }
        // Cancelled, retries exhausted and the like all mean "not verified".
        return operation.get() == UserConsentVerificationResult::Verified;
    } catch (const winrt::hresult_error& error) {
        throw std::runtime_error(WindowsText::narrow(error.message()));
    }
}

std::shared_ptr<LocalAuthentication> makeLocalAuthentication() {
    return std::make_shared<WindowsLocalAuthentication>();
}

}  // namespace quillvex

#elif defined(_WIN32)
// Built without the Windows SDK's C++/WinRT projection (the MinGW-w64 cross build): the
// verifier cannot be reached, so Windows Hello is reported absent and never pretends to verify.
#include <stdexcept>

namespace quillvex {

bool WindowsLocalAuthentication::isDeviceSupported() {
    return false;
}

bool WindowsLocalAuthentication::canCheckBiometrics() {
    return false;
}

bool WindowsLocalAuthentication::authenticate(std::string_view) {
    throw std::runtime_error("this build has no Windows Hello (built without the Windows SDK)");
}

std::shared_ptr<LocalAuthentication> makeLocalAuthentication() {
    return std::make_shared<WindowsLocalAuthentication>();
}

}  // namespace quillvex

#endif  // _WIN32
