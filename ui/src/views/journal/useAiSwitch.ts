// One switch of the workspace's AI behaviour, read when the workspace changes:
// true until the answer arrives, unchanged when the read fails.
import { useEffect, useState } from 'react'
import { commands, type AiBehavior } from '@/lib/commands'

export function useAiSwitch(root: string | null, key: 'enableOrganize' | 'enableReportAi' | 'enableRecommend'): boolean {
  const [enabled, setEnabled] = useState(true)
  useEffect(() => {
    if (!root) return
    let live = true
    commands.read_ai_behavior({ path: root }).then(
      (b: AiBehavior) => {
        if (live && typeof b?.[key] === 'boolean') setEnabled(b[key])
      },
      () => {},
    )
    return () => {
      live = false
    }
  }, [root, key])
  return enabled
}
