// An updater built with a release key: that key holds, whatever key file an installation
// holds.
#include "signed_release.h"
#include "signing_key.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zorva::test {
namespace {

TEST(BuiltInKey, HoldsOverAnyKeyFileInTheRoot) {
    const PublicKey builtIn = parsePublicKey(ZORVA_TEST_BUILT_IN_KEY);
    const TempDir root;
    const std::optional<PublicKey> withoutFile =
        loadTrustedKey(root.path(), ZORVA_TEST_BUILT_IN_KEY);
    ASSERT_TRUE(withoutFile);
    EXPECT_EQ(withoutFile->keyId, builtIn.keyId);
    EXPECT_EQ(withoutFile->key, builtIn.key);

    const SigningKey other;
    fs::copy_file(other.publicKeyFile(), root / "zorvakey.pub");
    const std::optional<PublicKey> withFile = loadTrustedKey(root.path(), ZORVA_TEST_BUILT_IN_KEY);
    ASSERT_TRUE(withFile);
    EXPECT_EQ(withFile->keyId, builtIn.keyId);
    EXPECT_NE(parsePublicKey(readFile(root / "zorvakey.pub")).keyId, builtIn.keyId);
}

} // namespace
} // namespace zorva::test
