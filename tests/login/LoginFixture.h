#pragma once

#include "platform/SecretStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace velune::test {

// A fresh folder and an in-memory secret store per test.
class LoginFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        secrets = std::make_shared<MemorySecretStoreBackend>();
        SecretStore::setBackend(secrets);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { SecretStore::setBackend(nullptr); }

    QString folder() const { return dir.path(); }

    QTemporaryDir dir;
    std::shared_ptr<MemorySecretStoreBackend> secrets;
};

} // namespace velune::test
