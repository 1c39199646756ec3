export { getModeManifest } from '@/shared/events.generated'
