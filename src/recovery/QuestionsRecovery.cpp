/*
 * Stores a sealed copy of the master key in vault.json and opens it again with the three answers.
 * Set-up and recovery run the same chain, answerKeyMaterial() and then deriveKey() with the salt,
 * so both must produce identical bytes; the salt is saved for that reason. The methods that change
 * vault.json edit the object they have just read and write it back whole, which preserves
 * unrelated members. Set-up reports failure by throwing, while recovery turns exceptions into an
 * empty result.
 */
#include "recovery/QuestionsRecovery.h"

#include <filesystem>
#include <stdexcept>

#include "crypto/Base64.h"

namespace quillvex {
namespace {

bool isEnabled(const nlohmann::ordered_json& object) {
    // A value of another type, such as the string "true" or the number 1, counts as not enabled.
    const auto it = object.find(QuestionsRecovery::kEnabledKey);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> storedQuestions(const nlohmann::ordered_json& object) {
    const auto it = object.find(QuestionsRecovery::kQuestionsKey);
    if (it == object.end() || !it->is_array()) return {};
    std::vector<std::string> questions;
    for (const auto& entry : *it) {
        // One bad entry discards the whole list. Skipping it would turn ["A", 7, "C"] into A and C
        // and move the third question into the second slot.
        if (!entry.is_string()) return {};
        questions.push_back(entry.get<std::string>());
    }
    return questions;
}

}  // namespace

QuestionsRecovery::QuestionsRecovery(const VaultJsonFile& vaultJson, const CryptoEngine& crypto,
                                     MasterKeyAccessor masterKey)
    : vaultJson_(vaultJson), crypto_(crypto), masterKey_(std::move(masterKey)) {}

QuestionsRecoveryStatus QuestionsRecovery::questionsRecoveryStatus() const {
    QuestionsRecoveryStatus status;
    const auto object = vaultJson_.read();
    if (!object) return status;
    status.enabled = isEnabled(*object);
    const auto email = object->find(kEmailKey);
    if (email != object->end() && email->is_string()) status.email = email->get<std::string>();
    status.questions = storedQuestions(*object);
    return status;
}

void QuestionsRecovery::configureQuestionsRecovery(std::string_view email,
                                                   const SecurityQuestionTexts& questions,
                                                   const SecurityAnswers& answers) {
    // Both preconditions are checked before anything is derived or written, so a refused set-up
    // leaves vault.json as it was.
    const std::optional<SecureBytes> masterKey = masterKey_();
    if (!masterKey) throw std::runtime_error(std::string(kVaultLockedMessage));
    const auto file = vaultJson_.path();
    if (!file) throw std::runtime_error(std::string(kNotLocalMessage));

    auto object = vaultJson_.read();
    // An empty read can mean a missing file or an unreadable one. Only the missing file may be
    // started afresh, so its existence is tested separately.
    if (!object) {
        std::error_code ignored;
        if (std::filesystem::exists(*file, ignored)) {
            throw std::runtime_error(
                "vault.json exists but cannot be read; it was left untouched and recovery was "
                "not set up.");
        }
        object = nlohmann::ordered_json::object();
    }
    // A new salt for each set-up makes the same answers derive a different key than before. It
    // must be stored with the sealed key, since recovery cannot derive the answer key without it.
    const Bytes salt = crypto_.randomBytes(CryptoEngine::kSaltLength);
    const SecureBytes answerKey = crypto_.deriveKey(answerKeyMaterial(answers).view(), salt);
    const Bytes sealedKey = crypto_.seal(masterKey->span(), answerKey);

    (*object)[kEnabledKey] = true;
    (*object)[kEmailKey] = std::string(email);
    (*object)[kQuestionsKey] = {questions[0], questions[1], questions[2]};
    (*object)[kSaltKey] = base64::encode(salt);
    (*object)[kEncryptedMasterKeyKey] = base64::encode(sealedKey);
    vaultJson_.write(*object);
}

void QuestionsRecovery::disableQuestionsRecovery() {
    auto object = vaultJson_.read();
    if (!object) return;
    // Erasing a name that is not present does nothing, so this also works on a partly written or
    // already disabled set-up.
    for (auto name : {kEnabledKey, kEmailKey, kQuestionsKey, kSaltKey, kEncryptedMasterKeyKey}) {
        object->erase(name);
    }
    vaultJson_.write(*object);
}

std::optional<SecureBytes> QuestionsRecovery::recoverMasterKeyWithAnswers(
    const SecurityAnswers& answers) const {
    try {
        const auto object = vaultJson_.read();
        if (!object || !isEnabled(*object)) return std::nullopt;
        const auto salt = object->find(kSaltKey);
        const auto sealed = object->find(kEncryptedMasterKeyKey);
        if (salt == object->end() || sealed == object->end()) return std::nullopt;

        // get() throws when the member is not a string, and the handler below turns that into an
        // empty result.
        const Bytes saltBytes = base64::decode(salt->get<std::string>());
        const Bytes sealedBytes = base64::decode(sealed->get<std::string>());
        const SecureBytes answerKey =
            crypto_.deriveKey(answerKeyMaterial(answers).view(), saltBytes);
        SecureBytes masterKey = crypto_.openSecret(sealedBytes, answerKey);
        // A sealed value can open correctly and still not hold a key, so its length is checked
        // before it is handed out as one.
        if (masterKey.size() != CryptoEngine::kKeyLength) return std::nullopt;
        return masterKey;
    } catch (const std::exception&) {
        // Wrong answers (tag mismatch), damaged Base64 or members of the wrong type all mean
        // the same to the user: the answers did not open the key.
        return std::nullopt;
    }
}

}  // namespace quillvex
