import { ModuleRegistry, AllCommunityModule } from 'ag-grid-community'
import { setupApp } from '@/app/setup'
import { useAuthStore } from '@/stores/auth'

// Every grid of the page may use any feature of the grid kit.
ModuleRegistry.registerModules([AllCommunityModule])

setupApp()
  .then(() => useAuthStore().load())
  .catch((error) => console.error('[main] start-up failed', error))
