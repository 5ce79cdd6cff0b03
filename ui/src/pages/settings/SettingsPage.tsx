export function SettingsPage() {
  return <h1>설정</h1>;
}
