#pragma once

#include "login/VLUserConfig.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QObject>

#include <optional>

namespace velune::test {

// The account's remembered password as the secret store answers it; waits for the answer.
inline QString rememberedPassword(const VLUserConfig& config, const QString& name)
{
    QObject context;
    std::optional<QString> answer;
    config.passwordByName(name, &context, [&answer](const QString& password) { answer = password; });
    EXPECT_TRUE(waitUntil([&answer] { return answer.has_value(); }, 10000)) << "the secret store never answered";
    return answer.value_or(QStringLiteral("<no answer>"));
}

} // namespace velune::test
