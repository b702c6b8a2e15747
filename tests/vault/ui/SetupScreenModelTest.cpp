/*
 * Tests the model behind the screen where a new vault gets its password and security level. Typing
 * a password moves the strength meter at once, but the two fields are validated only when
 * generate() is called. If both are valid, generate() hands one CreateVault event to the callback
 * given at construction and returns true; otherwise it sets the error texts, sends nothing and
 * returns false. The fixture's callback collects the events in a vector. The tests also pin the
 * level cards and the note that says what the extra factors really protect.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/QtTestApp.h"
#include "vault/ui/SetupScreenModel.h"

namespace quillvex {
namespace {

class SetupScreenModelTest : public ::testing::Test {
  protected:
    void SetUp() override { qtTestApp(); }

    // Declared before the model, so it outlives the callback that writes into it.
    std::vector<VaultEvent> sent;
    SetupScreenModel model{[this](VaultEvent event) { sent.push_back(std::move(event)); }};

    // Gives null unless exactly one event was sent and it is a CreateVault, so a doubled event
    // fails the test too. The pointer refers into sent and is valid only until that vector
    // changes.
    const vaultevent::CreateVault* created() const {
        return sent.size() == 1 ? std::get_if<vaultevent::CreateVault>(&sent.front()) : nullptr;
    }
};

TEST_F(SetupScreenModelTest, OpensAtLevelFourWithHiddenFieldsAndAnEmptyRedMeter) {
    EXPECT_EQ(model.selectedLevel(), 4);
    EXPECT_TRUE(model.passwordHidden());
    EXPECT_TRUE(model.confirmationHidden());
    // The scores are multiples of 0.25, which a double holds exactly, so comparing them with
    // EXPECT_EQ is sound.
    EXPECT_EQ(model.strengthScore(), 0.0);
    EXPECT_EQ(model.strengthLabel(), "Too Weak");
    EXPECT_EQ(model.strengthColor(), SetupScreenModel::kRed);
    EXPECT_TRUE(model.passwordError().isEmpty());
    EXPECT_TRUE(model.confirmationError().isEmpty());
}

TEST_F(SetupScreenModelTest, MeterFollowsThePasswordByItsFourCriteria) {
    struct Case {
        const char* password;
        double score;
        const char* label;
        const char* colour;
    };
    // Four criteria add 0.25 each: at least 8 characters, an uppercase letter, a lowercase letter,
    // and a digit or one of certain symbols. "Abc!" misses only the length and scores 0.75.
    // "abcdefg~" misses only the uppercase letter and scores the same. Four accented letters, a
    // space and three percent signs make 8 characters, so that row earns the length alone, 0.25.
    const Case cases[] = {
        {"", 0.0, "Too Weak", SetupScreenModel::kRed},
        {"ABC", 0.25, "Too Weak", SetupScreenModel::kRed},
        {"abcdefgh", 0.5, "Weak", SetupScreenModel::kAmber},
        {"Abc!", 0.75, "Medium", SetupScreenModel::kGreen},
        {"Abcdefg1", 1.0, "Strong (Argon2id Optimized)", SetupScreenModel::kLightGreen},
        {"abcdefg~", 0.75, "Medium", SetupScreenModel::kGreen},
        // Accents, other punctuation and spaces meet no criterion of their own.
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 %%%", 0.25, "Too Weak", SetupScreenModel::kRed},
        {"       a", 0.5, "Weak", SetupScreenModel::kAmber},
    };
    for (const auto& c : cases) {
        // One model takes all the rows in turn, so the meter must fall as well as rise, for
        // example from 1.0 to 0.75 after "Abcdefg1".
        model.setPassword(QString::fromUtf8(c.password));
        EXPECT_EQ(model.strengthScore(), c.score) << c.password;
        EXPECT_EQ(model.strengthLabel(), c.label) << c.password;
        EXPECT_EQ(model.strengthColor(), c.colour) << c.password;
    }
}

TEST_F(SetupScreenModelTest, TypingTheConfirmationNeverMovesTheMeter) {
    model.setPassword("abcdefgh");
    int strength = 0;
    // Connected after the password is set, so the counter sees only what the confirmation causes.
    QObject::connect(&model, &SetupScreenModel::strengthChanged, [&] { ++strength; });
    // This text would score 1.0 as a password. A meter that read the wrong field would leave 0.5
    // and be noticed.
    model.setConfirmation("Abcdefg1!");
    EXPECT_EQ(strength, 0);
    EXPECT_EQ(model.strengthScore(), 0.5);
    EXPECT_EQ(model.strengthLabel(), "Weak");
}

TEST_F(SetupScreenModelTest, ValidatesOnlyWhenGenerateIsPressedAndThenSendsNothingInvalid) {
    struct Case {
        const char* password;
        const char* confirmation;
        const char* passwordError;
        const char* confirmationError;
    };
    // The two fields are judged separately, so one press can show two errors, as with "seven77",
    // which is one character short and also differs from its confirmation. An empty confirmation
    // asks to be filled in and is not called a mismatch. The comparison is case-sensitive.
    const Case cases[] = {
        {"", "", "Password is required", "Please confirm your password"},
        {"short", "short", "Password must be at least 8 characters", ""},
        {"longenough", "", "", "Please confirm your password"},
        {"longenough", "longenougH", "", "Passwords do not match"},
        {"seven77", "different", "Password must be at least 8 characters",
         "Passwords do not match"},
        // Not trimmed: a trailing space makes the confirmation differ.
        {"longenough", "longenough ", "", "Passwords do not match"},
    };
    for (const auto& c : cases) {
        // Errors stay until the next press, so a model shared between rows would fail the check
        // that typing shows none.
        SetupScreenModel fresh{[this](VaultEvent event) { sent.push_back(std::move(event)); }};
        fresh.setPassword(c.password);
        fresh.setConfirmation(c.confirmation);
        EXPECT_TRUE(fresh.passwordError().isEmpty()) << "shown while typing: " << c.password;
        EXPECT_FALSE(fresh.generate()) << c.password;
        EXPECT_EQ(fresh.passwordError(), c.passwordError) << c.password;
        EXPECT_EQ(fresh.confirmationError(), c.confirmationError) << c.password;
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(SetupScreenModelTest, AValidWeakPasswordCreatesAtLevelFourByDefault) {
    // The meter rates this password 0.5, "Weak", yet it has the 8 characters that validation asks
    // for. Strength is advice and does not block creation.
    model.setPassword("abcdefgh");
    model.setConfirmation("abcdefgh");
    ASSERT_TRUE(model.generate());
    ASSERT_NE(created(), nullptr);
    EXPECT_EQ(created()->password, "abcdefgh");
    EXPECT_EQ(created()->level, 4);
}

TEST_F(SetupScreenModelTest, CreatesWithThePasswordExactlyAsTypedAndTheChosenLevel) {
    // The spaces at both ends and the ß, written as its two UTF-8 bytes, must arrive unchanged.
    // Trimming or converting them would create a vault that the password as typed might not open.
    const QString typed = QString::fromUtf8("  Pa\xC3\x9F word 1  ");
    model.selectLevel(2);
    model.setPassword(typed);
    model.setConfirmation(typed);
    ASSERT_TRUE(model.generate());
    ASSERT_NE(created(), nullptr);
    EXPECT_EQ(created()->password, "  Pa\xC3\x9F word 1  ");
    EXPECT_EQ(created()->level, 2);
}

TEST_F(SetupScreenModelTest, MessagesOfAnEarlierPressGoOnceTheFieldsAreValid) {
    EXPECT_FALSE(model.generate());
    model.setPassword("Abcdefg1");
    model.setConfirmation("Abcdefg1");
    // Typing alone does not touch what the last press showed.
    EXPECT_EQ(model.passwordError(), "Password is required");
    // generate() works out both messages anew on each press, so the old ones vanish here and not
    // while typing.
    EXPECT_TRUE(model.generate());
    EXPECT_TRUE(model.passwordError().isEmpty());
    EXPECT_TRUE(model.confirmationError().isEmpty());
}

TEST_F(SetupScreenModelTest, LevelCardsCarryTheirTextsAndOnlyTheChosenOneIsSelected) {
    struct Card {
        int level;
        const char* title;
        const char* subtitle;
        const char* icon;
    };
    const Card expected[] = {{1, "1FA", "Password Only", "lock"},
                             {2, "2FA", "+ Fingerprint", "fingerprint"},
                             {3, "3FA", "+ Face", "face"},
                             {4, "4FA \xE2\x80\x94 Max", "+ Voice", "shield"}};
    // The level is first moved off its preset 4. If 0 or 5 were clamped to the nearest level
    // instead of ignored, the selection would end at 1 or 4 and not at 3.
    model.selectLevel(3);
    model.selectLevel(0);  // ignored
    model.selectLevel(5);  // ignored
    const auto cards = model.levelCards();
    // An ASSERT, because the loop below indexes four cards.
    ASSERT_EQ(cards.size(), 4);
    QStringList accents;
    for (int i = 0; i < 4; ++i) {
        const auto card = cards[i].toMap();
        EXPECT_EQ(card["level"].toInt(), expected[i].level);
        EXPECT_EQ(card["title"].toString(), QString::fromUtf8(expected[i].title));
        EXPECT_EQ(card["subtitle"].toString(), expected[i].subtitle);
        EXPECT_EQ(card["icon"].toString(), expected[i].icon);
        EXPECT_EQ(card["selected"].toBool(), expected[i].level == 3) << i;
        accents << card["accent"].toString();
    }
    // Removing duplicates from four collected accents must still leave four, which proves they all
    // differ without fixing the colours themselves.
    accents.removeDuplicates();
    EXPECT_EQ(accents.size(), 4) << "each card has its own accent";
    EXPECT_EQ(model.selectedLevel(), 3);
    EXPECT_EQ(model.texts()["cardAnimationMs"].toInt(), 200);
}

// The factors are described as what they are: on a machine without a fingerprint sensor the
// screen starts at the password alone and says that the fingerprint would only be simulated.
TEST_F(SetupScreenModelTest, FactorsAreDescribedTruthfullyAndWithoutASensorTheLevelStartsAtOne) {
    struct Case {
        bool sensor;
        int startLevel;
        bool saysSimulated;
    };
    for (const Case& c : {Case{true, 4, false}, Case{false, 1, true}}) {
        SCOPED_TRACE(c.sensor ? "with a sensor" : "without a sensor");
        // The second constructor argument says whether there is a fingerprint sensor, and it sets
        // both the starting level and the wording of the note.
        SetupScreenModel screen{[](VaultEvent) {}, c.sensor};
        EXPECT_EQ(screen.selectedLevel(), c.startLevel);
        screen.selectLevel(1);
        EXPECT_TRUE(screen.factorNote().isEmpty()) << "the password alone needs no note";
        // From level 2 up the note must say that the password alone protects the vault, sensor or
        // not. The word "simulated" must appear exactly when there is no sensor, and Windows Hello
        // must not be mentioned.
        for (const int level : {2, 3, 4}) {
            screen.selectLevel(level);
            const std::string note = screen.factorNote().toStdString();
            EXPECT_NE(note.find("protected by the password alone"), std::string::npos) << note;
            EXPECT_EQ(note.find("simulated") != std::string::npos, c.saysSimulated) << note;
            EXPECT_EQ(note.find("Windows Hello"), std::string::npos) << note;
        }
    }
}

}  // namespace
}  // namespace quillvex
