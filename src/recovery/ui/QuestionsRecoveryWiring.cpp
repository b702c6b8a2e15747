/*
 * Builds the callback bundles through which the recovery view models reach the vault service, the
 * recovery logic, the mailer, the controller and the crypto engine. The braced lists are
 * positional, so the order of the lambdas has to follow the order the Services types expect. The
 * lambdas hold references to the objects passed in and do no work until a model calls them.
 */
#include "recovery/ui/QuestionsRecoveryWiring.h"

#include "controller/VaultController.h"
#include "recovery/QuestionsRecovery.h"
#include "recovery/RecoveryCodeMailer.h"
#include "recovery/VerificationCode.h"
#include "vault/VaultService.h"

namespace quillvex {

QuestionsRecoveryProcedureModel::Services questionsRecoveryProcedureServices(
    VaultService& service, const QuestionsRecovery& recovery, const RecoveryCodeMailer& mailer,
    VaultController& controller, const CryptoEngine& crypto) {
    return {
        [&service](const std::string& path, const std::string& driveLetter) {
            // The text is UTF-8 whatever the platform's narrow encoding is.
            service.setLocalVaultLocation(
                std::filesystem::path(std::u8string(path.begin(), path.end())), driveLetter);
        },
        [&service] { return service.driveLetter(); },
        [&recovery] { return recovery.questionsRecoveryStatus(); },
        [&mailer](const std::string& address, const std::string& code) {
            return mailer.sendRecoveryCode(address, code);
        },
        [&recovery](const SecurityAnswers& answers) {
            return recovery.recoverMasterKeyWithAnswers(answers);
        },
        [&controller](SecureBytes key) {
            // The key is moved into the event, so the unlock goes through the controller like
            // other vault events and this lambda keeps nothing.
            controller.add(vaultevent::UnlockWithMasterKey{std::move(key)});
        },
        [&crypto] {
            // Each call builds a new VerificationCode over the engine's random bytes, so no
            // generator is kept from one code to the next.
            return VerificationCode(
                       [&crypto](std::size_t count) { return crypto.randomBytes(count); })
                .draw();
        },
    };
}

QuestionsRecoveryDialogModel::Services questionsRecoveryDialogServices(
    QuestionsRecovery& recovery) {
    return {
        [&recovery](const std::string& email, const SecurityQuestionTexts& questions,
                    const SecurityAnswers& answers) {
            recovery.configureQuestionsRecovery(email, questions, answers);
        },
        [&recovery] { recovery.disableQuestionsRecovery(); },
    };
}

}  // namespace quillvex
