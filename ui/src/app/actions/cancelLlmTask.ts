import type { Transport } from '@/lib/ipc'

/** Asks the core to cancel an AI run; the task keeps showing until the core reports its end. */
export async function cancelLlmTask(transport: Transport, runId: string): Promise<void> {
  try {
    await transport.emit('llm-cancel', { runId })
  } catch {
    // The task keeps showing until the core reports its end.
  }
}
