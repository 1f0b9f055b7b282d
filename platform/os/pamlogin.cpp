/*
 * Runs one PAM transaction for a service and user. A conversation callback answers hidden prompts
 * with copies of the password. The check passes only when both authentication and account
 * management succeed.
 */
#include "pamlogin.h"

#include <QByteArray>
#include <QFile>

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>

namespace {

// PAM frees each answer text, so each is a malloc'd copy.
int converse(int count, const pam_message **messages, pam_response **responses, void *data)
{
    // Out-of-range message counts are refused before anything is allocated.
    if (count <= 0 || count > PAM_MAX_NUM_MSG)
        return PAM_CONV_ERR;
    // calloc zeroes every resp, so prompts that are not answered return null texts.
    auto *answers = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!answers)
        return PAM_BUF_ERR;
    const auto *password = static_cast<const QByteArray *>(data);
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            answers[i].resp = ::strdup(password->constData());
            if (!answers[i].resp) {
                // When a copy fails, the earlier copies and the array are freed before the error
                // is reported.
                for (int j = 0; j < i; ++j)
                    std::free(answers[j].resp);
                std::free(answers);
                return PAM_BUF_ERR;
            }
            break;
        case PAM_PROMPT_ECHO_ON: // a second user name is not asked for here
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
        default: break;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

} // namespace

bool PamLogin::check(const QString &service, const QString &user, const QString &password)
{
    if (service.isEmpty() || user.isEmpty())
        return false;
    QByteArray secret = password.toLocal8Bit();
    // The conversation points at the local secret, which lives until after pam_end below.
    const pam_conv conversation = {&converse, &secret};
    pam_handle_t *handle = nullptr;
    int status = ::pam_start(QFile::encodeName(service).constData(),
                             QFile::encodeName(user).constData(), &conversation, &handle);
    if (status == PAM_SUCCESS)
        status = ::pam_authenticate(handle, PAM_SILENT);
    // Account management runs only after authentication succeeded, and it can still reject the
    // account.
    if (status == PAM_SUCCESS)
        status = ::pam_acct_mgmt(handle, PAM_SILENT);
    if (handle)
        ::pam_end(handle, status);
    // Overwrites the locally encoded copy of the password; the QString argument is untouched.
    secret.fill('\0');
    return status == PAM_SUCCESS;
}
