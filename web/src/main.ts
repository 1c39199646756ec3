import { setupApp } from '@/app/setup'
import { useAuthStore } from '@/stores/auth'

// The grid kit's full feature set is enabled by the grid component itself, before its
// first grid is made (components/grid/BaseDataGrid.vue): the kit's code then loads with the
// first screen that shows a grid, not with the login window.
setupApp()
  .then(() => useAuthStore().load())
  .catch((error) => console.error('[main] start-up failed', error))
