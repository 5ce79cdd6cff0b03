export function LogsPage() {
  return <h1>로그</h1>;
}
