#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "crypto/CryptoEngine.h"
#include "recovery/AnswerKeyMaterial.h"
#include "recovery/QuestionsRecoveryStatus.h"
#include "recovery/SecurityQuestions.h"
#include "vault/VaultJsonFile.h"

namespace quillvex {

/// Recovery of the master key by three security answers: a copy of the master key sealed
/// under an Argon2id key of the answers, kept in vault.json beside the question texts and
/// the recovery address. Blocking; holds no state of its own, so it can be called from any
/// thread.
class QuestionsRecovery {
  public:
    /// A copy of the held master key, or nothing while the vault is locked.
    using MasterKeyAccessor = std::function<std::optional<SecureBytes>()>;

    // Members of vault.json, written together and removed together.
    static constexpr const char* kEnabledKey = "questions_recovery_enabled";
    static constexpr const char* kEmailKey = "questions_recovery_email";
    static constexpr const char* kQuestionsKey = "questions_recovery_questions";
    static constexpr const char* kSaltKey = "questions_recovery_salt";
    static constexpr const char* kEncryptedMasterKeyKey = "questions_recovery_encrypted_master_key";

    static constexpr std::string_view kVaultLockedMessage =
        "Vault must be unlocked to configure recovery options.";
    /// The recovery procedure starts from a vault folder, so a vault on an FTP server (which
    /// has no local vault.json) cannot take part.
    static constexpr std::string_view kNotLocalMessage =
        "Recovery by security questions is available only for a vault in a local folder; this "
        "vault is on an FTP server.";

    QuestionsRecovery(const VaultJsonFile& vaultJson, const CryptoEngine& crypto,
                      MasterKeyAccessor masterKey);

    QuestionsRecoveryStatus questionsRecoveryStatus() const;

    /// Seals the held master key under the answers and stores it with the questions and the
    /// address, replacing an earlier set-up; every other member of vault.json is kept.
    /// Throws kVaultLockedMessage while the vault is locked, kNotLocalMessage when the vault has
    /// no local vault.json, and refuses to replace a vault.json that exists but cannot be read
    /// (its content would be lost).
    void configureQuestionsRecovery(std::string_view email, const SecurityQuestionTexts& questions,
                                    const SecurityAnswers& answers);

    /// Removes the five recovery members; a missing vault.json is left missing.
    void disableQuestionsRecovery();

    /// The master key when the answers open the stored copy; nothing on any failure (not
    /// configured, members missing or damaged, wrong answers).
    std::optional<SecureBytes> recoverMasterKeyWithAnswers(const SecurityAnswers& answers) const;

  private:
    const VaultJsonFile& vaultJson_;
    const CryptoEngine& crypto_;
    MasterKeyAccessor masterKey_;
};

}  // namespace quillvex
