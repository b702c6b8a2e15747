/*
 * Shares a master secret in two levels and rebuilds it. Splitting validates the request, encrypts
 * the secret, shares the ciphertext among the groups, shares each group's part among its members
 * and encodes every member share as words. Combining goes the other way: decode and group the
 * mnemonics, recover each group's part, recover the ciphertext from those parts, then decrypt. No
 * state is kept between calls; the identifier, extendable flag and iteration exponent that
 * decryption needs travel in every share.
 */
#include "slip39/Slip39.h"

#include <algorithm>
#include <map>

#include "slip39/Slip39Cipher.h"
#include "slip39/Slip39Constants.h"
#include "slip39/Slip39Error.h"
#include "slip39/Slip39Mnemonic.h"
#include "slip39/Slip39Share.h"

namespace quillvex {
namespace {

// Keeps the low 15 bits of two random bytes read big-endian: FF 01 becomes 0x7F01. The source must
// return at least two bytes, as both are indexed directly.
std::uint16_t drawIdentifier(const Slip39::RandomSource& random) {
    const SecureBytes bytes = random(2);
    return static_cast<std::uint16_t>(((bytes[0] << 8) | bytes[1]) &
                                      ((1 << slip39::kIdentifierBits) - 1));
}

/// Decoded shares by group index; a mnemonic given twice counts once.
using ShareGroups = std::map<int, std::vector<Slip39Share>>;

// Needs a non-empty list, because the first share is the reference the others are compared with;
// combine() checks that beforehand.
ShareGroups decodeAll(const std::vector<SecretString>& mnemonics) {
    std::vector<Slip39Share> shares;
    for (const auto& mnemonic : mnemonics) shares.push_back(Slip39Mnemonic::decode(mnemonic));

    const Slip39Share& first = shares.front();
    for (const auto& share : shares) {
        if (!share.sameSplit(first)) {
            throw Slip39Error("Invalid set of mnemonics. All mnemonics must begin with the same " +
                              std::to_string(slip39::kIdExpWords) +
                              " words, must have the same group threshold and the same group "
                              "count.");
        }
    }
    ShareGroups groups;
    for (auto& share : shares) {
        auto& group = groups[share.groupIndex];
        if (!group.empty() && group.front().memberThreshold != share.memberThreshold) {
            throw Slip39Error(
                "Invalid set of mnemonics. All mnemonics in a group must have the same member "
                "threshold.");
        }
        // Equality covers the value as well as the indices, so only a full repeat is dropped; the
        // exact counts demanded later would otherwise reject a mnemonic entered twice.
        if (std::ranges::find(group, share) == group.end()) group.push_back(std::move(share));
    }
    return groups;
}

/// The encrypted master secret: each group's secret from its members, then the groups'.
SecureBytes recoverEncryptedSecret(const ShareGroups& groups, int groupThreshold) {
    const auto groupCount = static_cast<int>(groups.size());
    if (groupCount < groupThreshold) {
        throw Slip39Error(
            "Insufficient number of mnemonic groups. The required number of groups is " +
            std::to_string(groupThreshold) + ".");
    }
    // Extra groups are refused as well as missing ones: with a group threshold of 2, three groups
    // throw even if each is complete.
    if (groupCount != groupThreshold) {
        throw Slip39Error("Wrong number of mnemonic groups. Expected " +
                          std::to_string(groupThreshold) + " groups, but " +
                          std::to_string(groupCount) + " were provided.");
    }
    std::vector<Shamir::Share> groupShares;
    for (const auto& [groupIndex, members] : groups) {
        // Any member will do, since decodeAll() made the thresholds within a group equal and never
        // leaves a group empty.
        const int threshold = members.front().memberThreshold;
        if (static_cast<int>(members.size()) != threshold) {
            throw Slip39Error("Wrong number of mnemonics. Expected " + std::to_string(threshold) +
                              " mnemonics of group " + std::to_string(groupIndex + 1) + ", but " +
                              std::to_string(members.size()) + " were provided.");
        }
        std::vector<Shamir::Share> memberShares;
        for (const auto& member : members) {
            memberShares.push_back({static_cast<std::uint8_t>(member.memberIndex), member.value});
        }
        groupShares.push_back(
            {static_cast<std::uint8_t>(groupIndex), Shamir::recover(threshold, memberShares)});
    }
    return Shamir::recover(groupThreshold, groupShares);
}

}  // namespace

void Slip39::requirePrintable(std::string_view passphrase) {
    const bool printable = std::ranges::all_of(passphrase, [](char c) {
        // Bytes of a non-ASCII UTF-8 character are 128 or more, so they fail here whether or not
        // char is signed; an empty pass phrase passes.
        const auto code = static_cast<unsigned char>(c);
        return code >= 32 && code <= 126;
    });
    if (!printable) {
        throw Slip39Error(
            "The passphrase must contain only printable ASCII characters (code points 32-126).");
    }
}

// Runs before split() draws randomness or encrypts. The two size checks together admit 16, 18, 20
// bytes and so on, and refuse an empty secret; the cipher needs the even length to cut it into
// equal halves.
void Slip39::validate(std::span<const std::uint8_t> masterSecret, const Scheme& scheme,
                      std::string_view passphrase) {
    if (masterSecret.size() * 8 < slip39::kMinStrengthBits) {
        throw Slip39Error("The length of the master secret must be at least " +
                          std::to_string(slip39::kMinStrengthBits) + " bits.");
    }
    if (masterSecret.size() % 2 != 0) {
        throw Slip39Error("The length of the master secret in bytes must be an even number.");
    }
    requirePrintable(passphrase);
    if (scheme.iterationExponent < 0 ||
        scheme.iterationExponent >= (1 << slip39::kIterationExponentBits)) {
        throw Slip39Error("The iteration exponent must be between 0 and 15.");
    }
    // The cast keeps the comparison signed. An empty group list with the default threshold of 1
    // ends here, as 1 exceeds 0.
    if (scheme.groupThreshold > static_cast<int>(scheme.groups.size())) {
        throw Slip39Error("The requested group threshold must not exceed the number of groups.");
    }
    Shamir::requireValid(scheme.groupThreshold, static_cast<int>(scheme.groups.size()));
    for (const auto& group : scheme.groups) {
        Shamir::requireValid(group.memberThreshold, group.memberCount);
        // With threshold 1 every member share would be the group's secret itself, so several
        // members would just hold copies.
        if (group.memberThreshold == 1 && group.memberCount > 1) {
            throw Slip39Error(
                "Creating multiple member shares with member threshold 1 is not allowed. Use "
                "1-of-1 member sharing instead.");
        }
    }
}

std::vector<std::vector<SecretString>> Slip39::split(std::span<const std::uint8_t> masterSecret,
                                                     const Scheme& scheme,
                                                     std::string_view passphrase,
                                                     const RandomSource& random) {
    validate(masterSecret, scheme, passphrase);
    // The identifier is drawn first, then the group shares, then each group's member shares;
    // changing this order changes the mnemonics a repeatable random source gives.
    const Slip39Cipher::Parameters cipher{drawIdentifier(random), scheme.extendable,
                                          scheme.iterationExponent};
    const SecureBytes encrypted = Slip39Cipher::encrypt(masterSecret, passphrase, cipher);
    const auto groupCount = static_cast<int>(scheme.groups.size());
    const auto groupShares = Shamir::split(scheme.groupThreshold, groupCount, encrypted, random);

    std::vector<std::vector<SecretString>> mnemonics;
    for (int g = 0; g < groupCount; ++g) {
        const Group& group = scheme.groups[g];
        const auto members =
            Shamir::split(group.memberThreshold, group.memberCount, groupShares[g].value, random);
        auto& texts = mnemonics.emplace_back();
        for (const auto& member : members) {
            Slip39Share share;
            share.identifier = cipher.identifier;
            share.extendable = cipher.extendable;
            share.iterationExponent = cipher.iterationExponent;
            // Recovery uses this index as the group share's x coordinate, so the shares from
            // Shamir::split() have to come in the order x = 0, 1, 2.
            share.groupIndex = g;
            share.groupThreshold = scheme.groupThreshold;
            share.groupCount = groupCount;
            share.memberIndex = member.x;
            share.memberThreshold = group.memberThreshold;
            share.value = member.value;
            texts.push_back(Slip39Mnemonic::encode(share));
        }
    }
    return mnemonics;
}

SecureBytes Slip39::combine(const std::vector<SecretString>& mnemonics,
                            std::string_view passphrase) {
    if (mnemonics.empty()) throw Slip39Error("The list of mnemonics is empty.");
    const ShareGroups groups = decodeAll(mnemonics);
    // decodeAll() proved these header fields equal across the set, so one share speaks for all of
    // them.
    const Slip39Share& any = groups.begin()->second.front();
    const SecureBytes encrypted = recoverEncryptedSecret(groups, any.groupThreshold);
    return Slip39Cipher::decrypt(encrypted, passphrase,
                                 {any.identifier, any.extendable, any.iterationExponent});
}

}  // namespace quillvex
