import Stripe from "stripe";

const stripe = new Stripe(process.env.STRIPE_KEY ?? "");

export async function chargeCard(orderId: string, quantity: number) {
  return stripe.paymentIntents.create({
    amount: quantity * 1000,
    currency: "eur",
    metadata: { orderId },
  });
}
