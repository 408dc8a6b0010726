export async function sendReceipt(orderId: string): Promise<void> {
  await fetch("https://mail.example.com/send", {
    method: "POST",
    body: JSON.stringify({ template: "receipt", orderId }),
  });
}
