#pragma once

#include "recovery/ui/QuestionsRecoveryDialogModel.h"
#include "recovery/ui/QuestionsRecoveryProcedureModel.h"

namespace quillvex {

class CryptoEngine;
class QuestionsRecovery;
class RecoveryCodeMailer;
class VaultController;
class VaultService;

// The view models' services over the application's long-lived objects, which live as long
// as the process, so the functions keep plain references to them.

QuestionsRecoveryProcedureModel::Services questionsRecoveryProcedureServices(
    VaultService& service, const QuestionsRecovery& recovery, const RecoveryCodeMailer& mailer,
    VaultController& controller, const CryptoEngine& crypto);

QuestionsRecoveryDialogModel::Services questionsRecoveryDialogServices(QuestionsRecovery& recovery);

}  // namespace quillvex
