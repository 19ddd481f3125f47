#pragma once

#include "devserver/DemoCompany.h"

namespace velune::devserver {

// The markup every text another person controls carries in the hostile company: tags that would
// lay out as bold, italic, a picture and a link to a closed local port, and the three characters
// markup reads.
inline const QString kHostileText = QStringLiteral(
    "<b>粗</b><i>斜</i><img src=\"http://127.0.0.1:9/x.png\"><a href=\"http://127.0.0.1:9/\">链接</a> & < >");

// The text with the markup after it (before it, when the text is empty).
QString hostile(const QString& text);

// The demo company with the markup in every name people choose (people, companies, departments,
// posts, groups, service accounts) and in every message of its history. Accounts, ids and
// passwords stay, so the same people sign in.
DemoCompany hostileDemoCompany(DemoCompany base);

} // namespace velune::devserver
