2export default function Page({ a }: { a: string }) { return <div>{a}</div>; }
