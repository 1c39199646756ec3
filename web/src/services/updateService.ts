import {
  checkForAppUpdate,
  checkRollbackReleases,
  downloadRollbackRelease,
  installPendingAppUpdate,
} from '@/updater/updaterBridge'

export const UpdateService = {
  checkForUpdate: checkForAppUpdate,
  installPendingUpdate: installPendingAppUpdate,
  checkRollbackReleases,
  downloadRollbackRelease,
}
