import { installShell } from '@/shell'
import { mockShell } from './mockShell'

installShell(mockShell)
