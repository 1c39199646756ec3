export { listTradingAccounts } from '@/shared/events.generated'
