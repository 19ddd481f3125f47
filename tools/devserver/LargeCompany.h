#pragma once

#include "devserver/DemoCompany.h"

namespace velune::devserver {

// The size of the demo company at scale. Counts include the small demo's own people, groups,
// sessions and unread messages, so the signed-in user sees exactly these numbers.
struct CompanyScale {
    int colleagues = 20000;       // people of the main company
    int groups = 2000;            // groups in all
    int quietGroups = 100;        // the user's groups without history, beside the recent ones
    int recentSessions = 500;     // conversations with history for the signed-in user
    int waitingMessages = 10000;  // messages the signed-in user has not read at login
    quint32 signedInUser = 20001; // 王晓明 of the small demo
};

// The small demo company grown to the scale: the same accounts, passwords, groups and history,
// with generated colleagues in nested departments under the main company's tree (every one
// signs in with "velune123" as "staff00001" and up), further groups, and history for the
// signed-in user. The result is the same for the same input, so benchmarks compare runs.
DemoCompany largeDemoCompany(DemoCompany base, const CompanyScale& scale = {});

} // namespace velune::devserver
