#include "store/VaultLayout.h"

#include "store/VaultIndexCodec.h"

namespace quillvex::vaultlayout {

VaultIndex openIndex(const CryptoEngine& crypto, std::span<const std::uint8_t> sealed,
                     const SecureBytes& key) {
    const Bytes plain = crypto.open(sealed, key);
    return VaultIndexCodec::decode({reinterpret_cast<const char*>(plain.data()), plain.size()});
}

}  // namespace quillvex::vaultlayout
