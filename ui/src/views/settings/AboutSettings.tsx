import { useEffect, useState } from 'react'
import { plugin, useCommands, type AppInfo } from '@/lib/commands'
import { useTransport } from '@/lib/ipc'
import { Button } from '@/components/ui/button'
import { useUpdateStore } from '@/stores/updateStore'
import { recheckForUpdate } from './actions/checkForUpdate'
import { useWorkspaceStore } from '@/stores/workspaceStore'
import { Section } from '@/components/settings/SettingsRows'

/** Only an https address is handed to the browser. */
export function downloadAddress(manifest: unknown): string | null {
  const url = (manifest as { downloadUrl?: unknown } | null)?.downloadUrl
  return typeof url === 'string' && /^https:\/\//i.test(url.trim()) ? url.trim() : null
}

export function AboutSettings() {
  const transport = useTransport()
  const commands = useCommands()
  const [info, setInfo] = useState<AppInfo | null>(null)
  const { checking, result, failed } = useUpdateStore()
  const root = useWorkspaceStore((s) => s.root)
  const name = useWorkspaceStore((s) => s.name)

  useEffect(() => {
    let live = true
    commands.cmd_get_app_info().then(
      (i) => live && setInfo(i),
      () => {},
    )
    return () => {
      live = false
    }
  }, [commands])

  const url = result?.hasUpdate ? downloadAddress(result.manifest) : null
  return (
    <Section title="关于">
      <div className="flex flex-col gap-1">
        <div className="text-lg font-semibold">{info?.name ?? 'Tesselog'}</div>
        <div className="text-sm text-muted-foreground">版本 {info?.version ?? '0.0.0'}</div>
        {info?.description && <div className="text-sm text-muted-foreground">{info.description}</div>}
      </div>
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="outline" size="sm" disabled={checking} onClick={() => void recheckForUpdate(transport)}>
          {checking ? '检查中…' : '检查更新'}
        </Button>
        {failed && !checking && <span className="text-sm text-destructive">检查更新失败</span>}
        {result && !checking && (result.hasUpdate || !failed) && (
          <span className="text-sm">{result.hasUpdate ? `发现新版本 v${result.latestVersion}` : '已是最新版本'}</span>
        )}
        {url && (
          <Button size="sm" onClick={() => void plugin(transport, 'plugin:opener|open_url', url).catch(() => {})}>
            下载最新版
          </Button>
        )}
      </div>
      {root && (
        <div className="flex flex-col gap-0.5 rounded-md border border-border p-3 text-sm">
          <div className="text-muted-foreground">当前工作区</div>
          <div className="font-medium">{name}</div>
          <div className="font-mono text-xs break-all text-muted-foreground">{root}</div>
        </div>
      )}
    </Section>
  )
}
